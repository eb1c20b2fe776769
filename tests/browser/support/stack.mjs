// The real parts the end-to-end tests run on loopback: `korvalen-server` over a fresh data folder
// (mail goes to its spool), `korvalen --serve` or the `korvalen` window pointed at it, and a
// small client of the server's authentication API for what a user does outside the app
// (enrolling an authenticator).
import { execFile, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);

/** A scratch folder removed by `remove()`. */
export function scratchFolder(prefix) {
  const path = mkdtempSync(join(tmpdir(), prefix));
  return { path, remove: () => rmSync(path, { recursive: true, force: true }) };
}

/** A port that was free a moment ago, for a process that must know its address before it starts. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Spawns `command` and resolves with the child once `pattern` matches a line of `stream`.
function spawnUntil(command, args, { env, stream, pattern, what }) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, {
      env,
      stdio: ["ignore", "pipe", "pipe"],
    });
    let seen = "";
    const onData = (chunk) => {
      seen += chunk;
      const found = seen.match(pattern);
      if (found) {
        child[stream].off("data", onData);
        resolve({ child, match: found });
      }
    };
    child[stream].on("data", onData);
    // Keep draining both pipes so a chatty process never blocks on a full pipe.
    child.stdout.resume();
    child.stderr.resume();
    child.once("exit", (code) => reject(new Error(`${what} ended with ${code} before it was ready:\n${seen}`)));
  });
}

async function stop(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  await ended;
}

/**
 * `korvalen-server` on a free loopback port over its own data folder; with `apiKey`, every call
 * must carry that publishable key, and the clients below send it. `extraArgs` go on its command
 * line as they are (a test's own settings, such as loopback feeds it may fetch).
 */
export async function startBackend({
  binary = process.env.KORVALEN_SERVER_BIN,
  allowedOrigins = [],
  apiKey,
  extraArgs = [],
} = {}) {
  if (!binary) throw new Error("KORVALEN_SERVER_BIN names the korvalen-server executable");
  const data = scratchFolder("korvalen-e2e-server-");
  const keyHeader = apiKey ? { apikey: apiKey } : {};
  const launch = (port) => {
    const args = ["--address", "127.0.0.1", "--port", String(port), "--data-dir", data.path];
    for (const origin of allowedOrigins) args.push("--allowed-origin", origin);
    if (apiKey) args.push("--api-key", apiKey);
    args.push(...extraArgs);
    return spawnUntil(binary, args, {
      env: { PATH: process.env.PATH },
      stream: "stderr",
      pattern: /"event":"listening"[^\n]*"port":(\d+)/,
      what: "korvalen-server",
    });
  };
  let { child, match } = await launch(0);
  const port = Number(match[1]);
  const url = `http://127.0.0.1:${port}`;
  return {
    url,
    keyHeader,
    auth: authClient(url, keyHeader),
    rest: restClient(url, keyHeader),
    /** Stops the server, keeping its data, as when the connection is lost. */
    async halt() {
      await stop(child);
    },
    /** Approves an account as the administrator does (the first account is approved by itself). */
    async approve(email) {
      await run(binary, ["admin", "approve", email, "--data-dir", data.path], { env: { PATH: process.env.PATH } });
    },
    /** Starts it again on the same address over the same data. */
    async resume() {
      ({ child } = await launch(port));
    },
    /** The links of the mails sent to `email`, oldest first. */
    mailLinks(email) {
      const spool = join(data.path, "mail-spool");
      let names;
      try {
        names = readdirSync(spool)
          .filter((n) => n.endsWith(".eml"))
          .sort();
      } catch {
        return [];
      }
      const links = [];
      for (const name of names) {
        const mail = readFileSync(join(spool, name), "utf8");
        if (!mail.split("\r\n").includes(`To: ${email}`)) continue;
        links.push(...(mail.match(/^https?:\/\/\S+(?=\r?$)/gm) ?? []));
      }
      return links;
    },
    async stop() {
      await stop(child);
      data.remove();
    },
  };
}

/** Procedure calls and table reads of the server's REST interface with a user's access token. */
function restClient(base, keyHeader) {
  const call = async (method, path, token, body) => {
    const response = await fetch(`${base}/rest/v1/${path}`, {
      method,
      headers: { ...keyHeader, "content-type": "application/json", authorization: `Bearer ${token}` },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json().catch(() => null);
    if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${JSON.stringify(answer)}`);
    return answer;
  };
  return {
    rpc: (token, name, args) => call("POST", `rpc/${name}`, token, args),
    select: (token, query) => call("GET", query, token),
  };
}

/** The documents' versions the app accepts at sign-up. */
const kLegalVersions = { terms: "2026-10-16", privacy: "2026-10-16" };

/**
 * Signs a user up as the app would and confirms the address from the mail spool; resolves once
 * the user can sign in.
 */
export async function createUser(backend, { email, password, name, lang = "en" }) {
  const response = await fetch(`${backend.url}/auth/v1/signup`, {
    method: "POST",
    headers: { ...backend.keyHeader, "content-type": "application/json" },
    body: JSON.stringify({ email, password, data: { display_name: name, lang, legal: kLegalVersions } }),
  });
  if (!response.ok) throw new Error(`sign-up of ${email}: ${response.status} ${await response.text()}`);
  const [link] = backend.mailLinks(email);
  if (!link) throw new Error(`no confirmation mail for ${email}`);
  await fetch(link, { redirect: "manual" });
  await backend.approve(email);
  const { access_token: token } = await backend.auth.signIn(email, password);
  return token;
}

/** Calls of the authentication API that a user makes outside the app. */
function authClient(base, keyHeader) {
  const call = async (method, path, body, token) => {
    const response = await fetch(`${base}/auth/v1${path}`, {
      method,
      headers: {
        ...keyHeader,
        "content-type": "application/json",
        ...(token ? { authorization: `Bearer ${token}` } : {}),
      },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json().catch(() => null);
    if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${JSON.stringify(answer)}`);
    return answer;
  };
  return {
    signIn: (email, password) => call("POST", "/token?grant_type=password", { email, password }),
    /** Enrols an authenticator and verifies it with `codeFor(secret)`; returns the secret. */
    async enrolAuthenticator(accessToken, codeFor) {
      const factor = await call("POST", "/factors", { factor_type: "totp", friendly_name: "phone" }, accessToken);
      const challenge = await call("POST", `/factors/${factor.id}/challenge`, {}, accessToken);
      const secret = factor.totp.secret;
      await call(
        "POST",
        `/factors/${factor.id}/verify`,
        { challenge_id: challenge.id, code: codeFor(secret) },
        accessToken,
      );
      return secret;
    },
  };
}

/** The environment of an app run: its own home and data folders, the Backend's address. */
function appEnvironment(home, backendUrl, extra = {}) {
  for (const dir of ["data", "cache", "config"]) mkdirSync(join(home, dir), { recursive: true });
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_CONFIG_HOME: join(home, "config"),
    KORVALEN_BACKEND_URL: backendUrl,
    ...extra,
  };
}

/** `korvalen --serve` on `port`, talking to the Backend at `backendUrl`. */
export async function startServedApp({ binary = process.env.KORVALEN_BIN, port, backendUrl, home }) {
  if (!binary) throw new Error("KORVALEN_BIN names the korvalen executable");
  const { child, match } = await spawnUntil(binary, ["--serve", "--port", String(port)], {
    env: appEnvironment(home, backendUrl),
    stream: "stdout",
    pattern: /http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/,
    what: "korvalen --serve",
  });
  return {
    address: match[0],
    origin: new URL(match[0]).origin,
    stop: () => stop(child),
  };
}

/** The `korvalen` window on the display in DISPLAY; `extraEnv` may choose the system theme. */
export function startWindowApp({ binary = process.env.KORVALEN_BIN, backendUrl, home, extraEnv = {} }) {
  if (!binary) throw new Error("KORVALEN_BIN names the korvalen executable");
  const child = spawn(binary, [], {
    env: appEnvironment(home, backendUrl, extraEnv),
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (c) => (output += c));
  child.stderr.on("data", (c) => (output += c));
  return { child, output: () => output, stop: () => stop(child) };
}
