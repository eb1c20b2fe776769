// Draws the root screen of the engine's start gate; only an open account reaches the app frame,
// which is loaded as its own module.
import { lazy, Suspense } from "react";
import { DocumentsScreen } from "./DocumentsScreen";
import { NewPasswordScreen } from "./NewPasswordScreen";
import { SecondFactorScreen } from "./SecondFactorScreen";
import { sessionStore, useObservable } from "./sessionStore";
import { SignInScreen } from "./SignInScreen";
import { SplashScreen } from "./SplashScreen";
import { gateScreen } from "./startGate";
import { DeletionScreen, ReviewScreen } from "./StatusScreens";
import { UpdateBanner, UpdateRequiredScreen } from "./UpdateScreens";

const AppFrame = lazy(() => import("../shell/AppFrame"));

export function GateRoot() {
  const state = useObservable(sessionStore.state);
  switch (gateScreen(state.gate)) {
    case "updateRequired":
      return <UpdateRequiredScreen version={state.update.version} />;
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
      return <DocumentsScreen needed={state.status?.legal_needed ?? []} />;
    case "app":
      return (
        <Suspense fallback={<SplashScreen />}>
          <AppFrame
            banner={state.update.available && state.update.latest ? <UpdateBanner latest={state.update.latest} /> : null}
          />
        </Suspense>
      );
  }
}
