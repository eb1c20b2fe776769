// The versions of the documents this build shows at sign-up.
export const kLegalVersions = { terms: "2026-10-16", privacy: "2026-10-16" } as const;
