// Text of the listing cells.

const K = 1024;
const M = K * 1024;
const G = M * 1024;

/** Size cell: empty for folders, otherwise bytes scaled to B, K, M or G. */
export function formatSize(bytes: number, isDir: boolean): string {
  if (isDir) return "";
  if (bytes < K) return `${bytes} B`;
  if (bytes < M) return `${(bytes / K).toFixed(1)} K`;
  if (bytes < G) return `${(bytes / M).toFixed(1)} M`;
  return `${(bytes / G).toFixed(1)} G`;
}
