// Marks a text key kept as data (a label in a table, a rule's message) so that the build check
// of the resource sets finds it like a key passed to t() directly.
export const tk = <K extends string>(key: K): K => key;
