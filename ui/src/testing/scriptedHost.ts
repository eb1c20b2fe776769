// A scripted stand-in for the desktop host and its engine, installed as window.korvalenIpc for
// screen tests until those run against the real host: each command answers from a table (a
// value, a function of the arguments, or an Error to reject with) and the test pushes events.
import type { KorvalenIpc } from "../bridge/bridgeClient";
import type { UserText } from "../bridge/engineApi";

/** A failed answer as the app gives it: the code and the text the engine made of it. */
export function appFailure(message: string, text: UserText): Error {
  return Object.assign(new Error(message), { text });
}

type Answer = unknown | ((args: unknown) => unknown);

export class ScriptedHost implements KorvalenIpc {
  readonly calls: Array<[string, unknown]> = [];
  private readonly listeners = new Set<(event: string, data: unknown) => void>();

  constructor(public answers: Record<string, Answer> = {}) {}

  async invoke(command: string, args?: object | Uint8Array): Promise<unknown> {
    this.calls.push([command, args]);
    if (!(command in this.answers)) throw new Error(`NOT_FOUND:${command}`);
    const answer = this.answers[command];
    const value = typeof answer === "function" ? (answer as (a: unknown) => unknown)(args) : answer;
    if (value instanceof Error) throw value;
    return value;
  }

  listen(handler: (event: string, data: unknown) => void): () => void {
    this.listeners.add(handler);
    return () => this.listeners.delete(handler);
  }

  emit(event: string, data: unknown): void {
    this.listeners.forEach((l) => l(event, data));
  }

  /** The arguments of every call of one command, in order. */
  argsOf(command: string): unknown[] {
    return this.calls.filter(([c]) => c === command).map(([, a]) => a);
  }

  install(): this {
    window.korvalenIpc = this;
    return this;
  }
}
