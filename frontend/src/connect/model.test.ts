import { describe, expect, it } from "vitest";
import {
  formSession,
  formValues,
  loginProblem,
  normalizeSessions,
  parsePort,
  sessionSubtitle,
  sessionTabPlan,
  sessionTooltip,
  storedDespiteFailure,
  wantsStoredPassword,
  type Session,
} from "./model";

const base: Session = {
  id: "s1",
  name: "web",
  host: "example.org",
  port: 2222,
  user: "anna",
  remotePath: "/srv/www",
  keyPath: "",
  savePass: true,
  bookmarks: ["/srv"],
};

describe("the session form", () => {
  it.each([
    ["", 0],
    ["  ", 0],
    ["22", 22],
    [" 2222 ", 2222],
    ["1", 1],
    ["65535", 65535],
    ["0", null],
    ["65536", null],
    ["-1", null],
    ["22.5", null],
    ["2e3", null],
    ["ssh", null],
  ])("port %j → %j", (text, port) => {
    expect(parsePort(text)).toBe(port);
  });

  it("reads trimmed fields with the selected id; bookmarks are left to the backend", () => {
    const values = { name: " web ", host: " example.org ", port: "", user: " anna ", remotePath: "", keyPath: " ~/.ssh/id ", savePass: false };
    expect(formSession(values, "s9")).toEqual({
      id: "s9",
      name: "web",
      host: "example.org",
      port: 0,
      user: "anna",
      remotePath: "",
      keyPath: "~/.ssh/id",
      savePass: false,
      bookmarks: [],
    });
    expect(formSession({ ...values, port: "99999" }, "")).toBeNull();
  });

  it("fills a new form with port 22 and a stored one from the session", () => {
    expect(formValues(null).port).toBe("22");
    expect(formValues({ ...base, port: 0 }).port).toBe("22");
    expect(formSession(formValues(base), base.id)).toEqual({ ...base, bookmarks: [] });
  });

  it.each([
    ["example.org", "anna", null],
    ["", "anna", "err.hostUser"],
    ["example.org", "  ", "err.hostUser"],
  ])("host %j user %j → %j", (host, user, problem) => {
    expect(loginProblem({ host, user })).toBe(problem);
  });
});

describe("session texts", () => {
  it("shows the remote path only when set; port 0 is the default port", () => {
    expect(sessionSubtitle(base)).toBe("anna@example.org · /srv/www");
    expect(sessionTooltip(base)).toBe("anna@example.org:2222\n/srv/www");
    const plain = { ...base, port: 0, remotePath: "" };
    expect(sessionSubtitle(plain)).toBe("anna@example.org");
    expect(sessionTooltip(plain)).toBe("anna@example.org:22");
  });
});

describe("sessions from the backend", () => {
  it("fills missing fields and drops what has no id", () => {
    expect(normalizeSessions([{ id: "s2", name: "x", port: "22", bookmarks: ["/a", 3] }, { name: "no id" }, null, "s3"])).toEqual([
      { id: "s2", name: "x", host: "", port: 0, user: "", remotePath: "", keyPath: "", savePass: false, bookmarks: ["/a"] },
    ]);
    expect(normalizeSessions(null)).toEqual([]);
  });
});

describe("stored passwords", () => {
  it.each([
    [{ id: "s1", keyPath: "", savePass: false }, true],
    [{ id: "s1", keyPath: "~/.ssh/id", savePass: false }, false],
    // A stored secret of a key session is its passphrase.
    [{ id: "s1", keyPath: "~/.ssh/id", savePass: true }, true],
    [{ id: "", keyPath: "", savePass: true }, false],
  ])("%j → %s", (s, wanted) => {
    expect(wantsStoredPassword(s)).toBe(wanted);
  });
});

describe("a save that failed after the list was written", () => {
  const other = { ...base, id: "s0", name: "other" };
  it("finds a known session by id, a new one by the id that appeared", () => {
    expect(storedDespiteFailure(base, [other, base], [other, base])).toBe(base);
    const fresh = { ...base, id: "s7" };
    expect(storedDespiteFailure({ ...base, id: "" }, [other], [other, fresh])).toBe(fresh);
  });

  it("reports nothing stored when the list does not hold what was sent", () => {
    expect(storedDespiteFailure({ ...base, id: "" }, [other], [other])).toBeNull();
    expect(storedDespiteFailure(base, [other], [other])).toBeNull();
    // The old record of an edited session is not the edit.
    expect(storedDespiteFailure({ ...base, host: "new.example.org" }, [base], [base])).toBeNull();
  });
});

describe("restoring a session tab", () => {
  const tab = { local: false, sessionId: "s1", localDir: "/home/a", remoteDir: "/srv/www/img", follow: false };

  it("starts in the saved server folder without changing the stored session", () => {
    const sessions = [base];
    const plan = sessionTabPlan(tab, sessions);
    expect(plan).toEqual({ session: { ...base, remotePath: "/srv/www/img" }, localDir: "/home/a" });
    plan!.session.bookmarks.push("/x");
    expect(sessions[0]).toEqual(base);
  });

  it("falls back to the session's own folder, and skips a deleted session or a local element", () => {
    expect(sessionTabPlan({ ...tab, remoteDir: "" }, [base])?.session.remotePath).toBe("/srv/www");
    expect(sessionTabPlan({ ...tab, sessionId: "gone" }, [base])).toBeNull();
    expect(sessionTabPlan({ ...tab, local: true, sessionId: "" }, [base])).toBeNull();
  });
});
