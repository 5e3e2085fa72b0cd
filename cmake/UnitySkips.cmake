# Sources that keep a translation unit of their own in the unity build: they include X11's
# headers, whose macros (None, Bool, Status, ...) would rewrite the code of any source after
# them in a unit. Every other source keeps its file-local names in a namespace of its own
# (named after the file), so that any two sources of a target can share a unit.
set(TESSARY_UNITY_SKIPS
  Products/Common/Applications/Source/platform/linux/DropRefusal.cpp
  tests/Products/Common/Applications/Source/XDisplayAtoms.cpp
  tests/Products/Common/Applications/Source/XDragSource.cpp
)
