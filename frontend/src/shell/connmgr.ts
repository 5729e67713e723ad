// The connection manager lives with the other connection pieces; the shell
// opens and closes it through these names.

export { closeConnectionManager, openConnectionManager, openConnectionManagerFor, wireConnectionManager } from "../connect/manager";
