# Empty dependencies file for userfile.
# This may be replaced when dependencies are built.
