import { describe, expect, it } from "vitest";
import { kUnsavedCardMessage, kUnsavedPageMessage, UnsavedGuard } from "./unsavedGuard";

describe("unsaved-changes guard", () => {
  it("lets the user go without a question when nothing is dirty", async () => {
    const guard = new UnsavedGuard();
    guard.markDirty()();
    expect(await guard.confirmLeave()).toBe(true);
    expect(guard.question.get()).toBeNull();
  });

  it("asks with the newest message; No keeps the edits, Yes drops them", async () => {
    const guard = new UnsavedGuard();
    guard.markDirty(kUnsavedPageMessage);
    guard.markDirty(kUnsavedCardMessage);

    const stay = guard.confirmLeave();
    expect(guard.question.get()?.message).toBe(kUnsavedCardMessage);
    guard.question.get()!.answer(false);
    expect(await stay).toBe(false);
    expect(guard.isDirty).toBe(true);

    const leave = guard.confirmLeave();
    guard.question.get()!.answer(true);
    expect(await leave).toBe(true);
    expect(guard.isDirty).toBe(false);
  });

  it("answers an open question No when another one is asked", async () => {
    const guard = new UnsavedGuard();
    guard.markDirty();
    const first = guard.confirmLeave();
    const firstQuestion = guard.question.get()!;
    const second = guard.confirmLeave();
    expect(await first).toBe(false);
    firstQuestion.answer(true); // a late click on the old question changes nothing
    expect(guard.isDirty).toBe(true);
    guard.question.get()!.answer(true);
    expect(await second).toBe(true);
  });
});
