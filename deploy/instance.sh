# shellcheck shell=bash
# Builds a local Velmora instance and the web-server configurations that serve
# it, from the configurations shipped in deploy/ (lighttpd, apache, nginx).
# Sourced by scripts/serve and by the end-to-end tests, so the files they run
# are the shipped ones with only their install paths replaced.
#
# An instance folder holds:
#   cgi/msg.exe   a copy of a program that reads "msg.conf" from its working
#                 directory (the servers run a CGI program in its own folder)
#   cgi/msg.conf  its settings, DATA_DIR pointing at data/
#   data/         the data directory: never under a served path
#   www/          an empty document root
#   run/, log/    sockets, pid files and server logs
#
# The install paths that the shipped files name, and that an instance replaces.
VELMORA_CGI_DIR=/usr/lib/cgi-bin
VELMORA_WEB_DIR=/usr/share/velmora/web
VELMORA_FCGI_SOCKET=/run/fcgiwrap.socket
VELMORA_DEPLOY_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Paths go into server configurations unquoted or quoted; refuse the few
# characters that could break out of either.
velmora_check_path() {
  # shellcheck disable=SC2101  # [[:space:]] sits inside the bracket expression
  case "$1" in
    *[[:space:]\"\'\;\#\&\\{}\$]*)
      echo "velmora: unsupported character in path: $1" >&2
      return 1 ;;
  esac
}

# velmora_server_user DIR WEB_DIR: the user a server should drop to. Servers
# started as root run as www-data, provided www-data can reach the instance and
# the assets (a checkout under a private home folder may not be reachable);
# otherwise the server keeps the current user and this prints nothing.
velmora_server_user() {
  local dir=$1 web=$2
  [ "$(id -u)" -eq 0 ] || return 0
  id www-data >/dev/null 2>&1 || return 0
  if setpriv --reuid=www-data --regid=www-data --clear-groups -- \
       test -x "$dir/cgi/msg.exe" -a -r "$dir/cgi/msg.conf" -a -x "$dir/data" \
       -a -r "$web/style.css" -a -r "$web/lib/site.js" -a -r "$web/images/file.png" \
       2>/dev/null; then
    echo www-data
  fi
}

# velmora_instance DIR PROGRAM: creates or refreshes the instance in DIR with a
# copy of PROGRAM, writes its settings and creates the default topic tree by
# running the program once. Existing data is kept.
velmora_instance() {
  local dir=$1 program=$2
  velmora_check_path "$dir" || return 1
  mkdir -p "$dir/cgi" "$dir/data" "$dir/www" "$dir/run" "$dir/log" || return 1
  chmod 755 "$dir" "$dir/cgi" "$dir/www" "$dir/run"
  # A copy, not a link: the servers run the program in the folder that holds
  # it, and that folder must be the one with its msg.conf.
  install -m 755 "$program" "$dir/cgi/msg.exe" || return 1
  cat > "$dir/cgi/msg.conf" <<EOF
# Written by Velmora's local instance set-up; rewritten at every start.
CGI_URL=/cgi/msg.exe?
CGI_URL2=/cgi/msg.exe?
DATA_DIR=$dir/data/
FOLDER_IMG=/images/folder.png
FILE_IMG=/images/file.png
EOF
  chmod 644 "$dir/cgi/msg.conf"
  if [ ! -e "$dir/data/tree.csv" ]; then
    (cd "$dir/cgi" && env -i REQUEST_METHOD=GET QUERY_STRING=function_code=1 ./msg.exe >/dev/null)
    if [ ! -s "$dir/data/tree.csv" ]; then
      echo "velmora: the program did not create $dir/data/tree.csv" >&2
      return 1
    fi
  fi
}

# velmora_permissions DIR USER: the data directory belongs to the server's
# user and is closed to everybody else; run/ and log/ are the user's too.
velmora_permissions() {
  local dir=$1 user=$2
  if [ -n "$user" ]; then
    chown -R "$user:$user" "$dir/data" "$dir/run" "$dir/log" || return 1
  fi
  chmod 750 "$dir/data"
}

# velmora_snippet SERVER DIR WEB_DIR: the shipped configuration of SERVER
# (lighttpd, apache or nginx) with its install paths replaced by the instance's.
velmora_snippet() {
  local server=$1 dir=$2 web=$3
  velmora_check_path "$web" || return 1
  sed -e "s#$VELMORA_CGI_DIR#$dir/cgi#g" \
      -e "s#$VELMORA_WEB_DIR#$web#g" \
      -e "s#$VELMORA_FCGI_SOCKET#$dir/run/fcgiwrap.sock#g" \
      "$VELMORA_DEPLOY_DIR/$server/velmora.conf"
}

# velmora_lighttpd_conf DIR WEB_DIR PORT USER: writes DIR/lighttpd.conf, a
# whole lighttpd configuration for 127.0.0.1:PORT, and prints its path.
velmora_lighttpd_conf() {
  local dir=$1 web=$2 port=$3 user=$4
  velmora_snippet lighttpd "$dir" "$web" > "$dir/velmora-lighttpd.conf" || return 1
  {
    echo "server.bind = \"127.0.0.1\""
    echo "server.port = $port"
    echo "server.document-root = \"$dir/www\""
    echo "server.errorlog = \"$dir/log/lighttpd-error.log\""
    [ -n "$user" ] && echo "server.username = \"$user\"" && echo "server.groupname = \"$user\""
    echo "server.modules = ( \"mod_redirect\" )"
    echo "mimetype.assign = ( \".css\" => \"text/css; charset=utf-8\", \".js\" => \"text/javascript; charset=utf-8\", \".png\" => \"image/png\" )"
    echo "url.redirect = ( \"^/$\" => \"/cgi/msg.exe\" )"
    echo "include \"$dir/velmora-lighttpd.conf\""
  } > "$dir/lighttpd.conf"
  echo "$dir/lighttpd.conf"
}

# velmora_apache_conf DIR WEB_DIR PORT USER: writes DIR/apache/httpd.conf, a
# whole Apache configuration for 127.0.0.1:PORT with mod_cgid, and prints its
# path. Run it with: apache2 -f PATH -DFOREGROUND
velmora_apache_conf() {
  local dir=$1 web=$2 port=$3 user=$4 modules=/usr/lib/apache2/modules
  mkdir -p "$dir/apache" || return 1
  chmod 755 "$dir/apache"
  velmora_snippet apache "$dir" "$web" > "$dir/velmora-apache.conf" || return 1
  {
    echo "ServerRoot \"$dir/apache\""
    echo "ServerName 127.0.0.1"
    echo "Listen 127.0.0.1:$port"
    echo "PidFile \"$dir/run/apache.pid\""
    echo "DefaultRuntimeDir \"$dir/run\""
    echo "ErrorLog \"$dir/log/apache-error.log\""
    echo "LogLevel warn"
    for module in mpm_event authz_core mime alias cgid; do
      echo "LoadModule ${module}_module $modules/mod_$module.so"
    done
    echo "ScriptSock \"$dir/run/cgid.sock\""
    echo "TypesConfig /etc/mime.types"
    echo "AddType \"text/css; charset=utf-8\" .css"
    echo "AddType \"text/javascript; charset=utf-8\" .js"
    [ -n "$user" ] && echo "User $user" && echo "Group $user"
    echo "DocumentRoot \"$dir/www\""
    echo "<Directory />"
    echo "    AllowOverride None"
    echo "    Require all denied"
    echo "</Directory>"
    echo "<Directory \"$dir/www\">"
    echo "    Require all granted"
    echo "</Directory>"
    echo "Include \"$dir/velmora-apache.conf\""
  } > "$dir/apache/httpd.conf"
  echo "$dir/apache/httpd.conf"
}

# velmora_nginx_conf DIR WEB_DIR PORT USER: writes DIR/nginx/nginx.conf, a
# whole nginx configuration for 127.0.0.1:PORT, and prints its path. Run it
# with: nginx -e stderr -p DIR/nginx -c PATH; fcgiwrap must listen on
# DIR/run/fcgiwrap.sock (velmora_fcgiwrap).
velmora_nginx_conf() {
  local dir=$1 web=$2 port=$3 user=$4
  mkdir -p "$dir/nginx" || return 1
  chmod 755 "$dir/nginx"
  velmora_snippet nginx "$dir" "$web" > "$dir/velmora-nginx.conf" || return 1
  {
    echo "daemon off;"
    echo "worker_processes 1;"
    echo "pid $dir/run/nginx.pid;"
    echo "error_log $dir/log/nginx-error.log warn;"
    [ -n "$user" ] && echo "user $user;"
    echo "events { worker_connections 64; }"
    echo "http {"
    echo "    include /etc/nginx/mime.types;"
    echo "    default_type application/octet-stream;"
    echo "    access_log off;"
    for temp in client_body proxy fastcgi uwsgi scgi; do
      echo "    ${temp}_temp_path $dir/nginx/$temp;"
    done
    echo "    server {"
    echo "        listen 127.0.0.1:$port;"
    echo "        root $dir/www;"
    echo "        include $dir/velmora-nginx.conf;"
    echo "    }"
    echo "}"
  } > "$dir/nginx/nginx.conf"
  echo "$dir/nginx/nginx.conf"
}

# velmora_fcgiwrap DIR USER: the command line that runs fcgiwrap on the
# instance's socket, as USER when one is given.
velmora_fcgiwrap() {
  local dir=$1 user=$2
  if [ -n "$user" ]; then
    echo setpriv --reuid="$user" --regid="$user" --clear-groups -- \
      /usr/sbin/fcgiwrap -s "unix:$dir/run/fcgiwrap.sock"
  else
    echo /usr/sbin/fcgiwrap -s "unix:$dir/run/fcgiwrap.sock"
  fi
}
