// Local storage of the page. Reads tolerate a missing or malformed value, writes ignore failures:
// a broken store leaves the interface on its defaults rather than stopping it.

export function readJson<T>(key: string): T | null {
  try {
    const text = window.localStorage.getItem(key);
    return text === null ? null : (JSON.parse(text) as T);
  } catch {
    return null;
  }
}

export function readText(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeText(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Storage full or disabled: the value simply is not remembered.
  }
}
