# Empty dependencies file for mkusers.
# This may be replaced when dependencies are built.
