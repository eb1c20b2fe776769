// the PDF page viewer, loaded as a module of its own on first use. Its feature fills it in; until then it draws nothing.
export default function PdfViewer(): null {
  return null;
}
