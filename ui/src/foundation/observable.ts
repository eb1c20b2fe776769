// A value screens can subscribe to (the shape React's useSyncExternalStore reads).

export class Observable<T> {
  private readonly listeners = new Set<() => void>();
  private changes = 0;

  constructor(private value: T) {}

  get = (): T => this.value;

  set(value: T): void {
    if (Object.is(value, this.value)) return;
    this.value = value;
    this.changes++;
    this.listeners.forEach((l) => l());
  }

  /** How many times the value has changed; lets a late answer see that it is stale. */
  get changeCount(): number {
    return this.changes;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
}
