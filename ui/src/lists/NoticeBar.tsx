// The bottom notice of transient messages (closes by itself after 6000 ms).
import { Button, Snackbar } from "@mui/material";
import { kNoticeMs, notices, useNotice } from "./notice";

export function NoticeBar() {
  const notice = useNotice();
  return (
    <Snackbar
      key={notice?.serial}
      open={notice !== null}
      autoHideDuration={kNoticeMs}
      onClose={(_, reason) => reason !== "clickaway" && notices.set(null)}
      message={notice?.text}
      action={
        notice?.action && (
          <Button
            color="inherit"
            size="small"
            onClick={() => {
              notice.action!.run();
              notices.set(null);
            }}
          >
            {notice.action.label}
          </Button>
        )
      }
    />
  );
}
