// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { LocaleProvider } from "../foundation/LocaleProvider";
import type { UserText } from "../bridge/engineApi";
import { ScriptedHost, appFailure } from "../testing/scriptedHost";
import { SignInScreen } from "./SignInScreen";

afterEach(() => {
  cleanup();
  delete window.korvalenIpc;
});

function openSignUp() {
  render(
    <LocaleProvider signedIn={false}>
      <SignInScreen />
    </LocaleProvider>,
  );
  fireEvent.click(screen.getByText("No account yet? Sign up"));
}

function fill(name: string, password: string) {
  fireEvent.change(screen.getByLabelText("Email"), { target: { value: " ann@example.org " } });
  fireEvent.change(screen.getByLabelText("Login"), { target: { value: name } });
  fireEvent.change(screen.getByLabelText("Password"), { target: { value: password } });
}

const signUpButton = () => screen.getByRole("button", { name: "Sign up" });

describe("sign-up", () => {
  it("stays disabled until the name and password pass their rules and the documents are ticked", () => {
    new ScriptedHost().install();
    openSignUp();
    fill("ann.k", "weakpass");
    expect(screen.getByText("Password: an uppercase letter; a digit; a symbol (!@#$%…)")).toBeTruthy();
    expect(signUpButton().hasAttribute("disabled")).toBe(true);
    fill("1annk", "Strong-pass1");
    expect(screen.getByText("Latin letters, digits, dot and underscore only; must start with a letter")).toBeTruthy();
    fill("ann.k", "Strong-pass1");
    expect(signUpButton().hasAttribute("disabled")).toBe(true);
    fireEvent.click(screen.getByRole("checkbox"));
    expect(signUpButton().hasAttribute("disabled")).toBe(false);
  });

  it("shows the account-created screen once the engine registers the address", async () => {
    const host = new ScriptedHost({ "session.signUp": { registered: true } }).install();
    openSignUp();
    fill(" ann.k ", "Strong-pass1");
    fireEvent.click(screen.getByRole("checkbox"));
    fireEvent.click(signUpButton());
    await screen.findByText("Account created");
    expect(screen.getByText(/We sent an email to ann@example.org\./)).toBeTruthy();
    expect(host.argsOf("session.signUp")).toEqual([
      { email: "ann@example.org", password: "Strong-pass1", name: "ann.k", lang: "en" },
    ]);
  });

  const refusals: Array<[string, UserText, string]> = [
    ["NAME:pg.login.nameTaken", { key: "pg.login.nameTaken" }, "Name is taken — choose another."],
    [
      "PASSWORD:profile.pwMin8,profile.pwSymbol",
      { key: "pg.login.passwordPrefix", parts: ["profile.pwMin8", "profile.pwSymbol"] },
      "Password: at least 8 characters; a symbol (!@#$%…)",
    ],
    ["AUTH:signup_disabled", { key: "misc.err.auth.signup_disabled" }, "Sign-up is closed right now."],
  ];
  it.each(refusals)("shows the refusal %s in words", async (code, userText, text) => {
    new ScriptedHost({ "session.signUp": appFailure(code, userText) }).install();
    openSignUp();
    fill("ann.k", "Strong-pass1");
    fireEvent.click(screen.getByRole("checkbox"));
    fireEvent.click(signUpButton());
    await screen.findByText(text);
    expect(screen.queryByText("Account created")).toBeNull();
  });
});
