import { describe, expect, it } from "vitest";
import { ItemTypeRegistry, type EditorProps } from "./itemTypes";

const TaskEditor = (_: EditorProps) => null;

describe("item type registry", () => {
  it("gives a registered type its own parts and the generic ones to the rest", () => {
    const registry = new ItemTypeRegistry();
    registry.register({ type: "task", editor: TaskEditor });
    expect(registry.view("task")).toMatchObject({
      editor: TaskEditor,
      listRow: null,
      nameKey: "misc.typeName.task",
      sectionKey: "sections.task",
    });
    expect(registry.view("folder")).toMatchObject({
      editor: null,
      nameKey: "misc.typeName.folder",
      sectionKey: "sections.folder",
    });
    expect(registry.view("event_folder").sectionKey).toBeNull();
    expect(registry.view("hologram")).toMatchObject({ editor: null, nameKey: null, sectionKey: null });
  });

  it("refuses a second registration of a type", () => {
    const registry = new ItemTypeRegistry();
    registry.register({ type: "note" });
    expect(() => registry.register({ type: "note" })).toThrow(/twice/);
  });
});
