# Shared by the demo sections (sourced, not a section itself: demo.sh runs only NN-name.sh).
# as_user CMD...: runs CMD unprivileged (uid 65534) on the section's sandbox "$box", made that
# user's first, as the tests run the programs; as that user already when not root.
as_user() {
  if [[ $(id -u) == 0 ]]; then
    chown -R 65534:65534 "$box"
    chmod o+x "$box"
    setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"
  else
    "$@"
  fi
}
