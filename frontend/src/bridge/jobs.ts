// The backend tells every long job's start ("job:start" with its id, kind and
// subject) and end ("job:end" with the id). Where several jobs of a kind can run
// at once (extractions), a caller claims the job its own call starts, matched by
// kind and subject, so that its Stop ends that job alone (StopJob). No DOM in here.

/** The payload of "job:start". */
export interface JobStart {
  id: number;
  kind: string;
  subject: string;
}

/** One caller's hold on the job its call starts. */
export interface JobClaim {
  /** Stops the job; when its start has not been told yet, as soon as it is. */
  stop(): void;
  /** The call has answered: the claim ends. */
  release(): void;
}

interface OpenClaim {
  kind: string;
  subject: string;
  id: number | null;
  stopWanted: boolean;
}

/**
 * Claims matched to the starts as they are told. A claim is made before its call
 * is sent; the job's start always arrives before the call's answer. Claims of the
 * same kind and subject take the starts in the order they were made.
 */
export class JobClaims {
  private readonly open: OpenClaim[] = [];

  constructor(private readonly stopJob: (id: number) => void) {}

  /** Feeds one "job:start". */
  started(job: JobStart): void {
    const claim = this.open.find((c) => c.id === null && c.kind === job.kind && c.subject === job.subject);
    if (!claim) return;
    claim.id = job.id;
    if (claim.stopWanted) this.stopJob(job.id);
  }

  claim(kind: string, subject: string): JobClaim {
    const c: OpenClaim = { kind, subject, id: null, stopWanted: false };
    this.open.push(c);
    return {
      stop: () => {
        if (c.stopWanted) return;
        c.stopWanted = true;
        if (c.id !== null) this.stopJob(c.id);
      },
      release: () => {
        const i = this.open.indexOf(c);
        if (i >= 0) this.open.splice(i, 1);
      },
    };
  }
}
