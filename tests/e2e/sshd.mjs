// A private OpenSSH server for the end-to-end tests: a random loopback port,
// its own host keys, the test user "octest" with a password, and a client key
// without passphrase that the server accepts. Needs root (it sets the user's
// password and runs sshd); `sshdUnavailable` says why it cannot run.

import { execFile, spawn } from "node:child_process";
import { access, chmod, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { constants } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);
const SSHD = "/usr/sbin/sshd";

export const SSH_USER = "octest";
// The same password the C++ tests give the user, so runs side by side agree.
export const SSH_PASSWORD = "Orlith-test-pw1";

/** Why the test server cannot start here, or "" when it can. */
export async function sshdUnavailable() {
  if (process.getuid?.() !== 0) return "the test sshd needs root";
  try {
    await access(SSHD, constants.X_OK);
  } catch {
    return "openssh-server is not installed";
  }
  return "";
}

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function portOpen(port) {
  return new Promise((resolve) => {
    const sock = net.connect({ host: "127.0.0.1", port });
    sock.once("connect", () => {
      sock.destroy();
      resolve(true);
    });
    sock.once("error", () => resolve(false));
  });
}

async function ensureUser() {
  try {
    await run("id", ["-u", SSH_USER]);
  } catch {
    // Another test run may create the user at the same moment.
    await run("useradd", ["-m", "-s", "/bin/sh", SSH_USER]).catch(() => run("id", ["-u", SSH_USER]));
  }
  const chpasswd = spawn("chpasswd", [], { stdio: ["pipe", "ignore", "inherit"] });
  chpasswd.stdin.end(`${SSH_USER}:${SSH_PASSWORD}\n`);
  const code = await new Promise((resolve) => chpasswd.once("exit", resolve));
  if (code !== 0) throw new Error("chpasswd failed");
}

async function keygen(file) {
  await run("ssh-keygen", ["-q", "-t", "ed25519", "-N", "", "-C", "", "-f", file]);
}

/** SHA-256 fingerprint of a public key file in the OpenSSH form ("SHA256:…"). */
async function fingerprint(pubFile) {
  const { stdout } = await run("ssh-keygen", ["-l", "-E", "sha256", "-f", pubFile]);
  const m = /SHA256:\S+/.exec(stdout);
  if (!m) throw new Error(`no fingerprint in: ${stdout}`);
  return m[0];
}

/**
 * Starts the server. `files` (name → text, or a nested object for a folder)
 * is created in a fresh folder of the test user's home, returned as `folder`.
 * `restart({ hostKey: "b" })` brings the server back with its other host key.
 */
export async function startSshd(files = {}) {
  await ensureUser();
  const dir = await mkdtemp(path.join(tmpdir(), "oc-e2e-sshd-"));
  await chmod(dir, 0o755);
  await run("mkdir", ["-p", "/run/sshd"]);
  await keygen(path.join(dir, "host_a"));
  await keygen(path.join(dir, "host_b"));
  const clientKey = path.join(dir, "client_key");
  await keygen(clientKey);
  await writeFile(path.join(dir, "authorized_keys"), await readFile(`${clientKey}.pub`), { mode: 0o644 });

  const { stdout: homeOut } = await run("sh", ["-c", `getent passwd ${SSH_USER} | cut -d: -f6`]);
  const folder = await mkdtemp(path.join(homeOut.trim() || `/home/${SSH_USER}`, "e2e-"));
  const fill = async (at, node) => {
    for (const [name, content] of Object.entries(node)) {
      const p = path.join(at, name);
      if (typeof content === "string") await writeFile(p, content);
      else {
        await run("mkdir", [p]);
        await fill(p, content);
      }
    }
  };
  await fill(folder, files);
  await run("chown", ["-R", `${SSH_USER}:`, folder]);

  const port = await freePort();
  const fingerprints = { a: await fingerprint(path.join(dir, "host_a.pub")), b: await fingerprint(path.join(dir, "host_b.pub")) };
  let proc = null;

  const start = async (hostKey) => {
    const config = path.join(dir, "sshd_config");
    await writeFile(
      config,
      [
        `Port ${port}`,
        "ListenAddress 127.0.0.1",
        `HostKey ${path.join(dir, `host_${hostKey}`)}`,
        `PidFile ${path.join(dir, "sshd.pid")}`,
        `AuthorizedKeysFile ${path.join(dir, "authorized_keys")}`,
        "StrictModes no",
        "PubkeyAuthentication yes",
        "PasswordAuthentication yes",
        "KbdInteractiveAuthentication yes",
        "UsePAM yes",
        "PermitRootLogin no",
        `AllowUsers ${SSH_USER}`,
        "Subsystem sftp internal-sftp",
        "LogLevel ERROR",
        "MaxStartups 50",
        "",
      ].join("\n"),
    );
    proc = spawn(SSHD, ["-D", "-e", "-f", config], { stdio: ["ignore", "ignore", "pipe"] });
    let log = "";
    proc.stderr.setEncoding("utf8");
    proc.stderr.on("data", (c) => (log = (log + c).slice(-4000)));
    for (let i = 0; i < 200; i++) {
      if (await portOpen(port)) return;
      if (proc.exitCode !== null) break;
      await new Promise((r) => setTimeout(r, 25));
    }
    throw new Error(`sshd did not start:\n${log}`);
  };

  const stopServer = async () => {
    if (!proc || proc.exitCode !== null || proc.signalCode !== null) return;
    const exited = new Promise((resolve) => proc.once("exit", resolve));
    proc.kill("SIGTERM");
    await exited;
    for (let i = 0; i < 100 && (await portOpen(port)); i++) await new Promise((r) => setTimeout(r, 20));
  };

  await start("a");
  return {
    host: "127.0.0.1",
    port,
    user: SSH_USER,
    password: SSH_PASSWORD,
    clientKey,
    folder,
    /** Host-key fingerprints of the two keys the server can present. */
    fingerprints,
    hostPublicKey: async (which = "a") => (await readFile(path.join(dir, `host_${which}.pub`), "utf8")).trim(),
    restart: async ({ hostKey = "a" } = {}) => {
      await stopServer();
      await start(hostKey);
    },
    /** Established TCP connections to the server, counted on its side. */
    connections: () => establishedTo(port),
    stop: async () => {
      await stopServer();
      await rm(dir, { recursive: true, force: true });
      await rm(folder, { recursive: true, force: true });
    },
  };
}

/** Connections in state ESTABLISHED whose local end is the given port (IPv4 and IPv6 tables). */
async function establishedTo(port) {
  const hex = port.toString(16).toUpperCase().padStart(4, "0");
  let n = 0;
  for (const table of ["/proc/net/tcp", "/proc/net/tcp6"]) {
    const text = await readFile(table, "utf8").catch(() => "");
    for (const line of text.split("\n").slice(1)) {
      const cols = line.trim().split(/\s+/);
      if (cols.length < 4) continue;
      const localPort = cols[1].split(":").pop();
      if (localPort === hex && cols[3] === "01") n++;
    }
  }
  return n;
}
