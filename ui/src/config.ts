// Build-time settings of the page (Vite's VITE_* variables). An empty setting turns its feature off.

function setting(value: string | undefined): string {
  return (value ?? "").trim();
}

export const kAppVersion = "0.9.77";

/** The captcha widget's site key; empty means no captcha on the sign-in forms. */
export const kCaptchaSiteKey = setting(import.meta.env.VITE_CAPTCHA_SITE_KEY);

/** The origin of the app's web deployment, which serves the captcha page to the desktop shell. */
export const kWebOrigin = setting(import.meta.env.VITE_WEB_ORIGIN);

/** Base address of the product site's download pages. */
export const kDownloadBase = setting(import.meta.env.VITE_DOWNLOAD_BASE);

/** The support contact named on the second-factor screen. */
export const kSupportContact = setting(import.meta.env.VITE_SUPPORT_CONTACT);
