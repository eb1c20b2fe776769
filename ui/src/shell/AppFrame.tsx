// The frame of the signed-in app: the app bar with the breadcrumbs and the commands, the menu of
// sections and pages, and the page the route names. It starts on the user's last route and keeps
// each entry's scroll position.
import {
  AppBar,
  Box,
  Breadcrumbs,
  Button,
  Dialog,
  DialogActions,
  DialogContent,
  DialogTitle,
  Divider,
  Drawer,
  IconButton,
  Link,
  List,
  ListItemButton,
  ListItemText,
  SvgIcon,
  Toolbar,
  Typography,
} from "@mui/material";
import { useEffect, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { platformKind } from "../bridge/bridgeClient";
import { sessionStore, useObservable } from "../core/sessionStore";
import { prefsStore, usePrefsState } from "../foundation/prefs";
import { syncStore, useSyncView } from "../sync/syncStore";
import { menuMarks, type MenuMarks } from "../sync/menuMarks";
import { MenuMarksView } from "../sync/MenuMarksView";
import { FirstLoadBar } from "../sync/FirstLoadBar";
import { FailedMessage, SyncIndicator } from "../sync/SyncIndicator";
import { NoticeBar } from "../lists/NoticeBar";
import { dropKeptRows } from "../lists/keptRows";
import { HomePage } from "../pages/HomePage";
import { SectionPage } from "../pages/SectionPage";
import { StatePage } from "../pages/StatePage";
import { checkStampOnRouteChange } from "../sync/routeChecks";
import { tk } from "../foundation/i18n/textKey";
import { preloadFeatureModules } from "../lazy/featureModules";
import { allowedCommands } from "./commands";
import { DialogLayer } from "./dialogLayer";
import { readLastRoute, startRoute, writeLastRoute } from "./lastRoute";
import { menuSections } from "./menuSections";
import { appNavigator, appNavState } from "./navigation";
import { pageLabel } from "./pageLabel";
import { pageCrumbs } from "./pageCrumbs";
import { kSectionRoutes, matchRoute, type Page } from "./routes";
import { SettingsPage } from "./SettingsPage";
import { CardPage } from "../card/CardPage";
import { unsavedGuard } from "./unsavedGuard";
import { useScrollKeeping } from "./useScrollKeeping";

const kMenuWidth = 220;

// The users whose start on the last route has been handled in this window.
const startHandled = new Set<string>();

/** Takes the user to their last route when the app started at "/"; true once that is settled. */
function useStartOnLastRoute(userId: string | null): boolean {
  const [handled, setHandled] = useState(userId !== null && startHandled.has(userId));
  useEffect(() => {
    if (userId === null || startHandled.has(userId)) return;
    let live = true;
    const stored = platformKind() === "desktop" ? readLastRoute(userId) : Promise.resolve(null);
    void stored.then((route) => {
      if (!live) return;
      const target = startRoute(window.location.pathname, route);
      if (target) appNavigator().redirect(target);
      startHandled.add(userId);
      setHandled(true);
    });
    return () => {
      live = false;
    };
  }, [userId]);
  return handled;
}

function MenuEntry({ path, label, current, marks }: { path: string; label: string; current: string; marks?: MenuMarks }) {
  return (
    <ListItemButton dense selected={current === path} onClick={() => void appNavigator().navigate(path)}>
      <ListItemText primary={label} />
      {marks && <MenuMarksView marks={marks} />}
    </ListItemButton>
  );
}

function Menu({ current, isAdmin }: { current: string; isAdmin: boolean }) {
  const { t } = useTranslation();
  const { data } = usePrefsState();
  const { outbox, summary } = useSyncView();
  const settings = { counts: data["nav.countInMenu"] !== false, showChanged: data["nav.showChanged"] !== false };
  const marksOf = (section: string) => menuMarks(section, summary, outbox.failedTypes, settings);
  const pages: [string, string][] = [
    ["/settings", tk("nav.settings")],
    ["/users", tk("nav.users")],
    ["/journal", tk("nav.journal")],
    ["/hidden", tk("nav.hidden")],
    ["/trash", tk("nav.trash")],
    ...(isAdmin ? [["/admin", tk("nav.admin")] as [string, string]] : []),
  ];
  return (
    <Box component="nav" aria-label={t("nav.menu")}>
      <List dense>
        {menuSections(data["sections.order"], data["sections.off"]).map((type) => (
          <MenuEntry
            key={type}
            path={kSectionRoutes[type]}
            label={t(`sections.${type}`)}
            current={current}
            marks={marksOf(type)}
          />
        ))}
      </List>
      <Divider />
      <List dense>
        {pages.map(([path, key]) => (
          <MenuEntry
            key={path}
            path={path}
            label={t(key)}
            current={current}
            marks={path === "/trash" ? marksOf("trash") : undefined}
          />
        ))}
      </List>
    </Box>
  );
}

function PageContent({ page }: { page: Page }) {
  switch (page.name) {
    case "home":
      return <HomePage />;
    case "section":
      // The inbox is the intake list of its own module.
      return page.type === "inbox" ? null : <SectionPage key={page.type} type={page.type} />;
    case "item":
      return <CardPage key={page.id} id={page.id} />;
    case "trash":
    case "hidden":
      return <StatePage key={page.name} state={page.name} />;
    case "settings":
      return <SettingsPage />;
    default:
      return null;
  }
}

function UnsavedQuestion() {
  const { t } = useTranslation();
  const question = useObservable(unsavedGuard.question);
  return (
    <Dialog open={question !== null} onClose={() => question?.answer(false)}>
      <DialogTitle>{t("misc.unsaved.title")}</DialogTitle>
      <DialogContent>{question ? t(question.message) : null}</DialogContent>
      <DialogActions>
        <Button onClick={() => question?.answer(false)}>{t("misc.unsaved.stay")}</Button>
        <Button onClick={() => question?.answer(true)} color="warning">
          {t("misc.unsaved.leave")}
        </Button>
      </DialogActions>
    </Dialog>
  );
}

/**
 * When the page goes away: the navigation state is written at once, and a plain browser asks its
 * own question while there are unsaved changes (the desktop app closes without one).
 */
function keepStateWhenThePageGoes(): () => void {
  const flush = () => appNavState().flush();
  const ask = (event: BeforeUnloadEvent) => {
    if (!unsavedGuard.isDirty) return;
    event.preventDefault();
    event.returnValue = "";
  };
  const web = platformKind() === "web";
  window.addEventListener("pagehide", flush);
  if (web) window.addEventListener("beforeunload", ask);
  return () => {
    window.removeEventListener("pagehide", flush);
    if (web) window.removeEventListener("beforeunload", ask);
  };
}

export default function AppFrame({ banner }: { banner: ReactNode }) {
  const { t } = useTranslation();
  const session = useObservable(sessionStore.state);
  const { data } = usePrefsState();
  const navigator = appNavigator();
  const location = useObservable(navigator.location);
  const userId = session.user?.id ?? null;
  const started = useStartOnLastRoute(userId);
  const match = matchRoute(location.pathname, { ownUserId: userId });
  const redirect = "redirect" in match ? match.redirect : null;

  useEffect(() => navigator.start(), [navigator]);
  useEffect(() => syncStore.start(), []);
  useEffect(keepStateWhenThePageGoes, []);
  useEffect(preloadFeatureModules, []);
  useEffect(() => {
    if (redirect !== null) navigator.redirect(redirect);
  }, [navigator, redirect]);
  useEffect(() => {
    if (started && userId && redirect === null) writeLastRoute(userId, location.pathname + location.search);
  }, [started, userId, redirect, location]);
  useScrollKeeping(location);
  // Leaving a page ends the keeping of rows trashed there and checks the copy's stamp.
  useEffect(() => {
    dropKeptRows();
    checkStampOnRouteChange();
  }, [location.pathname]);

  const page = "page" in match ? match.page : null;
  const label = page ? pageLabel(page) : null;
  const crumbs = useObservable(pageCrumbs);
  const menuOpen = data["leftMenu.open"] !== false;
  return (
    <Box sx={{ minHeight: "100vh", display: "flex" }}>
      {menuOpen && (
        <Drawer variant="permanent" sx={{ width: kMenuWidth, "& .MuiDrawer-paper": { width: kMenuWidth } }}>
          <Toolbar variant="dense" />
          <Menu current={location.pathname} isAdmin={session.status?.is_admin === true} />
        </Drawer>
      )}
      <Box sx={{ flexGrow: 1, minWidth: 0 }}>
        <AppBar position="sticky">
          <Toolbar variant="dense">
            <IconButton
              edge="start"
              color="inherit"
              aria-label={t("nav.menu")}
              aria-pressed={menuOpen}
              onClick={() => void prefsStore.set("leftMenu.open", !menuOpen)}
            >
              <SvgIcon>
                <path d="M3 6h18v2H3zm0 5h18v2H3zm0 5h18v2H3z" />
              </SvgIcon>
            </IconButton>
            <Breadcrumbs sx={{ flexGrow: 1 }}>
              <Link
                component="button"
                underline="hover"
                color="inherit"
                fontWeight={600}
                onClick={() => void navigator.navigate("/")}
              >
                korvalen
              </Link>
              {label && !crumbs && <Typography color="text.primary">{t(label)}</Typography>}
              {crumbs?.map((crumb, i) =>
                crumb.link ? (
                  <Link
                    key={i}
                    component="button"
                    underline="hover"
                    color="inherit"
                    onClick={() => void navigator.navigate(crumb.link!)}
                  >
                    {crumb.label}
                  </Link>
                ) : (
                  <Typography key={i} color="text.primary" data-testid="page-crumb">
                    {crumb.label}
                  </Typography>
                ),
              )}
            </Breadcrumbs>
            <SyncIndicator />
            {allowedCommands({ path: location.pathname }).map((command) => (
              <Button key={command.id} color="inherit" onClick={() => void command.perform({ path: location.pathname })}>
                {t(command.label)}
              </Button>
            ))}
          </Toolbar>
        </AppBar>
        {banner}
        <FirstLoadBar />
        <Box component="main" sx={{ p: 2 }}>
          {page && <PageContent page={page} />}
        </Box>
      </Box>
      <UnsavedQuestion />
      <DialogLayer />
      <FailedMessage />
      <NoticeBar />
    </Box>
  );
}
