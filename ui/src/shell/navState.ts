// What the app remembers per navigation entry (field contents, the scroll position), so that
// going Back shows a page as it was left. Kept for the session in "navState.v1":
// {order: entry keys, oldest first, data: entry key -> {field -> value}}. At most 50 entries;
// writes wait 150 ms and are coalesced.

export const kNavStateKey = "navState.v1";
export const kNavStateEntries = 50;
export const kNavStateWriteDelayMs = 150;

export type NavFields = Record<string, unknown>;

interface NavStateData {
  order: string[];
  data: Record<string, NavFields>;
}

/** Where the state is kept: the engine's session-scoped storage in the app. */
export interface NavStateStorage {
  read(): Promise<string | null>;
  write(text: string): Promise<void>;
}

export interface Timers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const kRealTimers: Timers = {
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/**
 * The key of a navigation entry: the history entry's own key (or "default"), "|", path and query.
 * Null inside a dialog (a "#dialog" fragment), where nothing is read or written.
 */
export function navEntryKey(
  historyKey: string | null | undefined,
  location: { pathname: string; search: string; hash: string },
): string | null {
  if (location.hash.startsWith("#dialog")) return null;
  return `${historyKey || "default"}|${location.pathname}${location.search}`;
}

function parse(text: string | null): NavStateData {
  try {
    const value = text === null ? null : (JSON.parse(text) as Partial<NavStateData>);
    if (value && Array.isArray(value.order) && value.data && typeof value.data === "object") {
      const order = value.order.filter((k): k is string => typeof k === "string" && k in value.data!);
      return { order, data: Object.fromEntries(order.map((k) => [k, value.data![k]])) };
    }
  } catch {
    // A damaged value is as good as none: the pages start empty.
  }
  return { order: [], data: {} };
}

export class NavState {
  private state: NavStateData = { order: [], data: {} };
  private pending: unknown = null;
  private loaded: Promise<void> | null = null;

  constructor(
    private readonly storage: NavStateStorage,
    private readonly timers: Timers = kRealTimers,
  ) {}

  /** Reads the stored state once; fields set before it arrives win over the stored ones. */
  load(): Promise<void> {
    this.loaded ??= this.storage.read().then(
      (text) => {
        const stored = parse(text);
        for (const key of this.state.order) {
          stored.data[key] = { ...stored.data[key], ...this.state.data[key] };
          if (!stored.order.includes(key)) stored.order.push(key);
        }
        this.state = stored;
        this.trim();
      },
      (error: unknown) => console.warn("[nav] состояние навигации не прочитано", error),
    );
    return this.loaded;
  }

  get(entry: string | null, field: string): unknown {
    return entry === null ? undefined : this.state.data[entry]?.[field];
  }

  set(entry: string | null, field: string, value: unknown): void {
    if (entry === null) return;
    let fields = this.state.data[entry];
    if (!fields) {
      fields = this.state.data[entry] = {};
      this.state.order.push(entry);
      this.trim();
    }
    if (Object.is(fields[field], value)) return;
    fields[field] = value;
    this.scheduleWrite();
  }

  /** Writes a pending change at once (before the page goes away). */
  flush(): void {
    if (this.pending === null) return;
    this.timers.clearTimeout(this.pending);
    this.write();
  }

  private trim(): void {
    while (this.state.order.length > kNavStateEntries) delete this.state.data[this.state.order.shift()!];
  }

  private scheduleWrite(): void {
    if (this.pending !== null) return;
    this.pending = this.timers.setTimeout(() => this.write(), kNavStateWriteDelayMs);
  }

  private write(): void {
    this.pending = null;
    this.storage
      .write(JSON.stringify(this.state))
      .catch((error: unknown) => console.warn("[nav] состояние навигации не сохранено", error));
  }
}
