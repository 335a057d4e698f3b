# A Debian 12 root booted with systemd as PID 1 in a container (systemd-nspawn), for
# the package test. The root is made once by debootstrap and kept in a cache folder
# outside the tree; each boot runs on a throwaway overlay of it, so it stays as made.
# Sets: $container_root, $container (the container's PID 1, for nsenter),
# $container_log. Everything started or mounted here is undone by container_stop, by
# the ids this shell started.

container_nspawn=
container_mounted=
container=
container_log=/dev/null

# container_root CACHE_FOLDER: the cached root, made when missing (some 250 MB, a few
# minutes from the Debian mirror).
container_root() {
  container_root="$1/bookworm"
  [ -d "$container_root" ] && return 0
  mkdir -p "$1"
  container_log="$1/debootstrap.log"
  rm -rf "$container_root.new"
  echo "debootstrap: a Debian 12 root with systemd into $container_root"
  debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,unixodbc,libsqliteodbc,sqlite3 \
    bookworm "$container_root.new" > "$container_log" 2>&1 &&
    mv "$container_root.new" "$container_root"
}

# container_boot ROOT SHARE: boots the root, SHARE read-only at /srv/share inside, and
# waits until its systemd has started everything.
container_boot() {
  container_log="$work/nspawn.log"
  # systemd-nspawn keeps its state under /run/systemd/nspawn; where systemd is not
  # this machine's init, that folder is a tmpfs of our own.
  if [ ! -d /run/systemd/system ] && ! mountpoint -q /run/systemd/nspawn 2>/dev/null; then
    mkdir -p /run/systemd/nspawn
    mount -t tmpfs -o mode=0755 tmpfs /run/systemd/nspawn || return 1
    container_mounted=/run/systemd/nspawn
  fi
  systemd-nspawn --keep-unit --register=no -b -D "$1" --volatile=overlay --console=passive \
    --bind-ro="$2":/srv/share > "$container_log" 2>&1 &
  container_nspawn=$!
  local _
  for _ in $(seq 100); do
    container=$(cat "/proc/$container_nspawn/task/$container_nspawn/children" 2>/dev/null | awk '{print $1}')
    [ -n "$container" ] && break
    kill -0 "$container_nspawn" 2>/dev/null || return 1
    sleep 0.1
  done
  [ -n "$container" ] || return 1
  # "running", or "degraded" when a unit of the minimal root failed: booted either way.
  for _ in $(seq 300); do
    case "$(inside systemctl is-system-running 2>/dev/null)" in
      running | degraded) return 0 ;;
    esac
    sleep 0.1
  done
  return 1
}

# inside COMMAND...: runs in the container, with its own environment, not ours.
inside() {
  nsenter -t "$container" -a env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"
}

# Halts the container (systemd-nspawn asks its systemd to power off), killing it
# when that takes too long, and takes away the tmpfs this shell mounted.
container_stop() {
  local _
  if [ -n "$container_nspawn" ]; then
    kill -TERM "$container_nspawn" 2>/dev/null
    for _ in $(seq 150); do kill -0 "$container_nspawn" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$container_nspawn" 2>/dev/null
    wait "$container_nspawn" 2>/dev/null
    container_nspawn=
    container=
  fi
  if [ -n "$container_mounted" ]; then
    umount "$container_mounted" && container_mounted=
  fi
}
