# Sources that keep a translation unit of their own in the unity build: they include X11's
# headers, whose macros (None, Bool, Status, ...) would rewrite the code of any source after
# them in a unit. Every other source's file-local names are its own within its target (where
# another source needs the same name, inside a namespace named after the file).
set(TESSARY_UNITY_SKIPS
  Products/Common/Applications/Source/platform/linux/DropRefusal.cpp
  tests/Products/Common/Applications/Source/XDisplayAtoms.cpp
  tests/Products/Common/Applications/Source/XDragSource.cpp
)
