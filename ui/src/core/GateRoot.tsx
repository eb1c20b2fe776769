// Draws the root screen the start gate chooses; only an open account reaches the app frame,
// which is loaded as its own module.
import { lazy, Suspense } from "react";
import { usePrefsState } from "../foundation/prefs";
import { DocumentsScreen } from "./DocumentsScreen";
import { NewPasswordScreen } from "./NewPasswordScreen";
import { SecondFactorScreen } from "./SecondFactorScreen";
import { sessionStore, useObservable } from "./sessionStore";
import { SignInScreen } from "./SignInScreen";
import { SplashScreen } from "./SplashScreen";
import { chooseGateScreen } from "./startGate";
import { DeletionScreen, ReviewScreen } from "./StatusScreens";
import { UpdateBanner, UpdateRequiredScreen } from "./UpdateScreens";

const AppFrame = lazy(() => import("../shell/AppFrame"));

export function GateRoot() {
  const session = useObservable(sessionStore.session);
  const status = useObservable(sessionStore.status);
  const policy = useObservable(sessionStore.policy);
  const { loaded } = usePrefsState();
  switch (chooseGateScreen({ policy, session, status, prefsLoaded: loaded })) {
    case "updateRequired":
      return <UpdateRequiredScreen />;
    case "splash":
      return <SplashScreen />;
    case "newPassword":
      return <NewPasswordScreen />;
    case "signIn":
      return <SignInScreen />;
    case "secondFactor":
      return <SecondFactorScreen />;
    case "review":
      return <ReviewScreen />;
    case "deletion":
      return <DeletionScreen />;
    case "documents":
      return <DocumentsScreen needed={status.status?.legal_needed ?? []} />;
    case "app":
      return (
        <Suspense fallback={<SplashScreen />}>
          <AppFrame banner={policy?.latest ? <UpdateBanner latest={policy.latest} /> : null} />
        </Suspense>
      );
  }
}
