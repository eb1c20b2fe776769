// the file comparison check, loaded as a module of its own on first use. Its feature fills it in; until then it draws nothing.
export default function FileCompare(): null {
  return null;
}
