import { describe, expect, it } from "vitest";
import { SaveChain } from "../../card/saveChain";
import { kNoteBodyMax } from "./noteHtml";
import { NoteSaver } from "./noteSaver";

function deferred() {
  let resolve!: (v: number) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<number>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

/** Lets the version chain start the queued send. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

const setup = () => {
  const sent: Array<[number, string, string]> = [];
  const answers: Array<ReturnType<typeof deferred>> = [];
  const saver = new NoteSaver(
    new SaveChain(3),
    (version, title, html) => {
      sent.push([version, title, html]);
      const next = deferred();
      answers.push(next);
      return next.promise;
    },
    { html: "<p>a</p>", title: "Plan" },
  );
  let html = "<p>a</p>";
  const type = (next: string) => {
    html = next;
    saver.edit();
  };
  const save = () =>
    saver.save(
      () => html,
      "(untitled)",
      (e) => String(e),
    );
  return { saver, sent, answers, save, type };
};

describe("saving a note", () => {
  it("keeps a text typed during the save unsaved, and sends it next with the new version", async () => {
    const { saver, sent, answers, save, type } = setup();
    type("<p>ab</p>");
    const first = save();
    expect(saver.state.get().status).toBe("saving");
    type("<p>abc</p>");
    expect(await save()).toBe(false); // one save at a time: nothing is sent
    await settle();
    answers[0].resolve(4);
    expect(await first).toBe(false);
    expect(saver.state.get()).toMatchObject({ status: "editing", dirty: true });
    expect(saver.lastSavedHtml).toBe("<p>ab</p>");

    const second = save();
    await settle();
    answers[1].resolve(5);
    expect(await second).toBe(true);
    expect(saver.state.get()).toMatchObject({ status: "saved", dirty: false });
    expect(sent).toEqual([
      [3, "Plan", "<p>ab</p>"],
      [4, "Plan", "<p>abc</p>"],
    ]);
  });

  it("sends an empty title as untitled and keeps a failed change dirty with its message", async () => {
    const { saver, sent, answers, save } = setup();
    saver.edit("   ");
    const done = save();
    await settle();
    answers[0].reject(new Error("STALE_VERSION"));
    expect(await done).toBe(false);
    expect(sent[0][1]).toBe("(untitled)");
    expect(saver.state.get()).toMatchObject({ status: "error", dirty: true, error: "Error: STALE_VERSION" });
  });

  it.each([
    [kNoteBodyMax, "saving"],
    [kNoteBodyMax + 1, "toolarge"],
  ])("a body of %i units: %s", async (length, status) => {
    const { saver, sent, save, type } = setup();
    type("x".repeat(length));
    void save();
    await settle();
    expect(saver.state.get().status).toBe(status);
    expect(sent.length).toBe(status === "saving" ? 1 : 0);
  });

  it("puts the last saved text back on cancel", () => {
    const { saver, type } = setup();
    type("<p>zzz</p>");
    expect(saver.cancel("Plan")).toBe("<p>a</p>");
    expect(saver.state.get()).toMatchObject({ status: "idle", dirty: false });
  });
});
