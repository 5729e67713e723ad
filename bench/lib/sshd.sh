# Sourced by benchmarks: a private OpenSSH server on a random loopback port for the
# user "octest", with a throwaway client key. Needs root. Sets SSHD_PORT, SSHD_DIR,
# SSHD_KEY, SSHD_USER_HOME; `sshd_stop` ends it and removes its files.

sshd_start() {
  SSHD_DIR=$(mktemp -d /tmp/oc-bench-sshd-XXXXXX)
  chmod 0755 "$SSHD_DIR"
  id -u octest >/dev/null 2>&1 || useradd -m -s /bin/sh octest
  echo 'octest:Orlith-bench-pw1' | chpasswd
  mkdir -p /run/sshd && chmod 0755 /run/sshd
  ssh-keygen -q -t ed25519 -N '' -f "$SSHD_DIR/host"
  ssh-keygen -q -t ed25519 -N '' -f "$SSHD_DIR/client"
  cp "$SSHD_DIR/client.pub" "$SSHD_DIR/authorized_keys"
  chmod 0644 "$SSHD_DIR/authorized_keys"
  SSHD_KEY="$SSHD_DIR/client"
  SSHD_USER_HOME=/home/octest
  SSHD_PORT=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
  cat > "$SSHD_DIR/config" <<CONF
Port $SSHD_PORT
ListenAddress 127.0.0.1
HostKey $SSHD_DIR/host
PidFile $SSHD_DIR/pid
AuthorizedKeysFile $SSHD_DIR/authorized_keys
StrictModes no
PasswordAuthentication yes
UsePAM yes
AllowUsers octest
Subsystem sftp internal-sftp
LogLevel ERROR
MaxStartups 50
CONF
  /usr/sbin/sshd -f "$SSHD_DIR/config" -E "$SSHD_DIR/log"
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$SSHD_PORT") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "sshd did not start" >&2
  return 1
}

sshd_stop() {
  [ -f "$SSHD_DIR/pid" ] && kill "$(cat "$SSHD_DIR/pid")" 2>/dev/null
  rm -rf "$SSHD_DIR"
}

# OpenSSH's sftp against the server with the client key, commands from stdin.
sftp_batch() {
  sftp -q -b - -i "$SSHD_KEY" -P "$SSHD_PORT" -o StrictHostKeyChecking=no \
    -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR octest@127.0.0.1
}
