import { afterEach, describe, expect, it } from "vitest";
import { engineCall, kNotDesktop, nativeCommand, onEngineEvent, platformKind, type KorvalenIpc } from "./bridgeClient";

// The host's bridge object as the page sees it: commands answered from a table, events pushed by the test.
class HostBridge implements KorvalenIpc {
  calls: Array<[string, unknown]> = [];
  listeners = new Set<(event: string, data: unknown) => void>();
  constructor(private readonly answers: Record<string, unknown>) {}
  invoke(command: string, args?: object | Uint8Array): Promise<unknown> {
    this.calls.push([command, args]);
    const answer = this.answers[command];
    return answer instanceof Error || (typeof answer === "string" && answer.startsWith("!"))
      ? Promise.reject(answer instanceof Error ? answer : String(answer).slice(1))
      : Promise.resolve(answer);
  }
  listen(handler: (event: string, data: unknown) => void): () => void {
    this.listeners.add(handler);
    return () => this.listeners.delete(handler);
  }
  emit(event: string, data: unknown) {
    this.listeners.forEach((l) => l(event, data));
  }
}

function install(bridge?: KorvalenIpc) {
  (globalThis as { window?: unknown }).window = bridge ? { korvalenIpc: bridge } : {};
}

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

describe("bridge client", () => {
  it("is the web platform without the host's object, and refuses commands", async () => {
    install();
    expect(platformKind()).toBe("web");
    await expect(nativeCommand("device_name", {})).rejects.toThrow(kNotDesktop);
    await expect(engineCall("prefs.all", {})).rejects.toThrow(kNotDesktop);
  });

  it("sends commands with their arguments and hands back results", async () => {
    const host = new HostBridge({ device_name: "desk-7", "prefs.set": null });
    install(host);
    expect(platformKind()).toBe("desktop");
    expect(await nativeCommand("device_name", {})).toBe("desk-7");
    await engineCall("prefs.set", { key: "ui.mode", value: "light" });
    expect(host.calls).toEqual([
      ["device_name", {}],
      ["prefs.set", { key: "ui.mode", value: "light" }],
    ]);
  });

  it("rejects with the error text whether the host rejects with an Error or a text", async () => {
    install(new HostBridge({ set_window_bg: "!недопустимое значение", "session.signIn": new Error("AUTH:invalid_credentials") }));
    await expect(nativeCommand("set_window_bg", { r: 1, g: 2, b: 3 })).rejects.toThrow("недопустимое значение");
    await expect(engineCall("session.signIn", { email: "a@b", password: "x" })).rejects.toThrow("AUTH:invalid_credentials");
  });

  it("keeps the text the app made of a failure", async () => {
    const text = { key: "misc.err.tooMany", values: {} };
    install(new HostBridge({ "session.signIn": Object.assign(new Error("TOO_MANY"), { text }) }));
    await expect(engineCall("session.signIn", { email: "a@b", password: "x" })).rejects.toMatchObject({
      message: "TOO_MANY",
      text,
    });
  });

  it("delivers each event to its subscribers until they leave, and stops listening when none remain", () => {
    const host = new HostBridge({});
    install(host);
    const seen: unknown[] = [];
    const stopA = onEngineEvent("prefs.changed", (d) => seen.push(["a", d.data]));
    const stopB = onEngineEvent("session.changed", (d) => seen.push(["b", d.mfa]));
    host.emit("prefs.changed", { data: { "ui.mode": "light" } });
    host.emit("session.changed", { session: null, loading: false, recovery: false, mfa: true });
    host.emit("unknown.event", {});
    stopA();
    host.emit("prefs.changed", { data: {} });
    expect(host.listeners.size).toBe(1);
    stopB();
    expect(host.listeners.size).toBe(0);
    expect(seen).toEqual([
      ["a", { "ui.mode": "light" }],
      ["b", true],
    ]);
  });
});

describe("following an engine value", () => {
  it("takes the first read unless a newer report came in meanwhile", async () => {
    const { Observable } = await import("../foundation/observable");
    const { followEngine } = await import("./followEngine");
    const cases: Array<[string, boolean, string]> = [
      ["read answered first", false, "from read"],
      ["event before the answer", true, "from event"],
    ];
    for (const [name, eventFirst, expected] of cases) {
      let answer: (v: unknown) => void = () => {};
      const host = new HostBridge({});
      host.invoke = (command: string, args?: object | Uint8Array) => {
        host.calls.push([command, args]);
        return new Promise((resolve) => (answer = resolve));
      };
      install(host);
      const value = new Observable<string>("initial");
      const same = (v: unknown) => String(v);
      const stop = followEngine(value, "session.state", same, "session.changed", same);
      if (eventFirst) host.emit("session.changed", "from event");
      answer("from read");
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(value.get(), name).toBe(expected);
      stop();
    }
  });
});
