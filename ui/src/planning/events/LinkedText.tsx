// A plain text from elsewhere (a feed's description) shown as text, with its addresses as links;
// nothing in it is ever read as markup.
import { Box } from "@mui/material";
import { useLayoutEffect, useRef } from "react";
import { linkifyText } from "../notes/linkify";

export function LinkedText({ text, testId }: { text: string; testId?: string }) {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    ref.current?.replaceChildren(linkifyText(text));
  }, [text]);
  return <Box ref={ref} data-testid={testId} sx={{ whiteSpace: "pre-wrap", overflowWrap: "anywhere" }} />;
}
