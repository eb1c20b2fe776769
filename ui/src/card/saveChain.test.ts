import { describe, expect, it } from "vitest";
import { SaveChain } from "./saveChain";

/** A save the test completes by hand, noting the version it was sent with. */
function manualSave(sent: number[]) {
  let finish!: (version: number) => void;
  let fail!: (error: Error) => void;
  const save = (version: number) =>
    new Promise<number>((resolve, reject) => {
      sent.push(version);
      finish = resolve;
      fail = reject;
    });
  return { save, finish: (v: number) => finish(v), fail: (e: Error) => fail(e) };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

describe("SaveChain", () => {
  it("sends each save with the version the previous one answered, one at a time", async () => {
    const chain = new SaveChain(3);
    const sent: number[] = [];
    const first = manualSave(sent);
    const second = manualSave(sent);
    const a = chain.run(first.save);
    await tick();
    const b = chain.run(second.save);
    await tick();
    expect(sent).toEqual([3]);
    first.finish(4);
    await a;
    await tick();
    expect(sent).toEqual([3, 4]);
    second.finish(5);
    await b;
    await tick();
    expect(chain.version).toBe(5);
    expect(chain.busy).toBe(false);
  });

  it("keeps its version while saves are pending and takes the card's once none is", async () => {
    const chain = new SaveChain(1);
    const sent: number[] = [];
    const save = manualSave(sent);
    const done = chain.run(save.save);
    chain.adopt(7);
    expect(chain.version).toBe(1);
    await tick();
    save.finish(2);
    await done;
    await tick();
    chain.adopt(7);
    expect(chain.version).toBe(7);
  });

  it("passes a failure on, keeps the version and goes on with the next save", async () => {
    const chain = new SaveChain(1);
    const sent: number[] = [];
    const failing = manualSave(sent);
    const next = manualSave(sent);
    const a = chain.run(failing.save);
    const b = chain.run(next.save);
    await tick();
    failing.fail(new Error("STALE_VERSION"));
    await expect(a).rejects.toThrow("STALE_VERSION");
    await tick();
    next.finish(2);
    await expect(b).resolves.toBe(2);
    expect(sent).toEqual([1, 1]);
  });
});
