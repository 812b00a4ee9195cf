# The archive kinds the build makes libraries for, one line a kind, in the order of the kind table
# (src/archive/ArcKinds.h): the format module's folder under archivers/ (and under tests/archivers
# and tests/fuzz), the library's file name without ".so" and the prefix of its export names.
# Everything in the build that goes over the kinds -- the libraries, the test fakes, the tests'
# folders, the installed files -- goes over this list; the build checks it against the table
# (src/archive/KindText.cpp), so the two cannot drift apart.
set(TOVRA_KINDS)
macro(tovra_kind folder library prefix)
  list(APPEND TOVRA_KINDS ${folder})
  set(TOVRA_KIND_${folder}_LIBRARY ${library})
  set(TOVRA_KIND_${folder}_PREFIX ${prefix})
endmacro()

tovra_kind(lzh UnLha32 Unlha)
tovra_kind(zip UnZip32 UnZip)
tovra_kind(cab Cab32 Cab)
tovra_kind(arj UnArj32j Unarj)
tovra_kind(tar UnTar32 UnTar)
tovra_kind(7z Un7z32 Un7z)
tovra_kind(rar UnRar32 UnRar)

# The library targets, in the same order.
set(TOVRA_KIND_LIBRARIES)
foreach(kind IN LISTS TOVRA_KINDS)
  list(APPEND TOVRA_KIND_LIBRARIES ${TOVRA_KIND_${kind}_LIBRARY})
endforeach()
