# shellcheck shell=bash
# Sourced by the benchmarks that serve files with nginx on 127.0.0.1.
#   hs_nginx NGINX WORK ROOT  writes WORK/nginx/nginx.conf serving ROOT on a free loopback port,
#                             starts nginx in the foreground of a background job and waits until it
#                             answers; sets $port and $nginx_pid (the caller stops it at exit)
hs_nginx() {
  local nginx=$1 work=$2 root=$3 user_line=""
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$work/nginx/tmp"
  [ "$(id -u)" = 0 ] && user_line="user root;"
  cat >"$work/nginx/nginx.conf" <<CONF
daemon off; worker_processes 1; $user_line
pid $work/nginx/nginx.pid; error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off; sendfile on;
  client_body_temp_path $work/nginx/tmp/body; proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi; uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  keepalive_requests 1000000;
  server { listen 127.0.0.1:$port; root $root; }
}
CONF
  "$nginx" -c "$work/nginx/nginx.conf" -p "$work/nginx" &
  nginx_pid=$!
  for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.05; done
}
