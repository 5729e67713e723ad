import { describe, expect, it } from "vitest";
import { JobClaims } from "./jobs";

describe("job claims", () => {
  const setup = () => {
    const stopped: number[] = [];
    return { claims: new JobClaims((id) => stopped.push(id)), stopped };
  };

  it("stops the job of its own subject, not another one running beside it", () => {
    const { claims, stopped } = setup();
    const a = claims.claim("extract", "/x/a.zip");
    const b = claims.claim("extract", "/x/b.zip");
    claims.started({ id: 7, kind: "extract", subject: "/x/b.zip" });
    claims.started({ id: 8, kind: "copy", subject: "/x/a.zip" }); // another kind
    claims.started({ id: 9, kind: "extract", subject: "/x/a.zip" });
    a.stop();
    a.stop(); // once is enough
    expect(stopped).toEqual([9]);
    b.stop();
    expect(stopped).toEqual([9, 7]);
  });

  it("keeps a stop pressed before the start was told, and hands equal subjects out in order", () => {
    const { claims, stopped } = setup();
    const first = claims.claim("extract", "/same.tar");
    const second = claims.claim("extract", "/same.tar");
    second.stop();
    expect(stopped).toEqual([]);
    claims.started({ id: 1, kind: "extract", subject: "/same.tar" });
    claims.started({ id: 2, kind: "extract", subject: "/same.tar" });
    expect(stopped).toEqual([2]);
    first.release();
    claims.started({ id: 3, kind: "extract", subject: "/same.tar" }); // nobody waits for it
    expect(stopped).toEqual([2]);
  });
});
