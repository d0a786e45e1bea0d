file(REMOVE_RECURSE
  "libuserfile.a"
)
