# fendra_layers.cmake - the layers of fendra as libraries, for every build
# that compiles them (the programs and tests, the fuzz targets). FENDRA_ROOT
# names the source tree.
#
# The layers, each a library of its own, linked lowest first: a call from a
# lower layer into a higher one fails to link. Each layer globs its own
# directory, so a new module file is picked up without editing this file.
#   fendra_lib        framework/lib: LIST, LOCK, sockets, children, NET, files
#   fendra_frame_text the frame's wildcard matcher and bounded C-text
#                     functions, free of settings and output (pksetup too)
#   fendra_frame      framework: the request frame
#   fendra_mailstore  mailstore: accounts, sessions, the mail cache
#   fendra_mailui     mailui: pages and user features
set(FENDRA_FRAME_TEXT_SRC ${FENDRA_ROOT}/framework/wild_match.cpp
                          ${FENDRA_ROOT}/framework/bounded_text.cpp)
file(GLOB_RECURSE FENDRA_LIB_SRC CONFIGURE_DEPENDS ${FENDRA_ROOT}/framework/lib/*.cpp)
file(GLOB FENDRA_FRAME_SRC CONFIGURE_DEPENDS ${FENDRA_ROOT}/framework/*.cpp)
list(REMOVE_ITEM FENDRA_FRAME_SRC ${FENDRA_ROOT}/framework/main.cpp ${FENDRA_FRAME_TEXT_SRC})
file(GLOB_RECURSE FENDRA_MAILSTORE_SRC CONFIGURE_DEPENDS ${FENDRA_ROOT}/mailstore/*.cpp)
file(GLOB_RECURSE FENDRA_MAILUI_SRC CONFIGURE_DEPENDS ${FENDRA_ROOT}/mailui/*.cpp)

add_library(fendra_lib STATIC ${FENDRA_LIB_SRC})
target_include_directories(fendra_lib PUBLIC ${FENDRA_ROOT})
add_library(fendra_frame_text STATIC ${FENDRA_FRAME_TEXT_SRC})
target_include_directories(fendra_frame_text PUBLIC ${FENDRA_ROOT})
add_library(fendra_frame STATIC ${FENDRA_FRAME_SRC})
target_link_libraries(fendra_frame PUBLIC fendra_frame_text fendra_lib)
# crypt(3) for the manager's password: its static archive is preferred, as
# the C++ runtime's is (mapping and relocating one more shared object costs
# every request more than the whole of its own start-up work). The
# sanitizers intercept crypt(3) and call on to the shared library's own, so
# their builds keep the shared one.
if(FENDRA_SANITIZE)
  find_library(CRYPT_SHARED_LIBRARY NAMES crypt REQUIRED)
  set(CRYPT_LIBRARY ${CRYPT_SHARED_LIBRARY})
else()
  find_library(CRYPT_ARCHIVE NAMES libcrypt.a crypt REQUIRED)
  set(CRYPT_LIBRARY ${CRYPT_ARCHIVE})
endif()
add_library(fendra_mailstore STATIC ${FENDRA_MAILSTORE_SRC})
target_link_libraries(fendra_mailstore PUBLIC fendra_frame ${CRYPT_LIBRARY})
add_library(fendra_mailui STATIC ${FENDRA_MAILUI_SRC})
target_link_libraries(fendra_mailui PUBLIC fendra_mailstore)
# The HTML sanitiser of the mail pages parses with libgumbo; its static
# archive is preferred for the same start-up reason as the C++ runtime.
find_path(GUMBO_INCLUDE_DIR gumbo.h REQUIRED)
find_library(GUMBO_LIBRARY NAMES libgumbo.a gumbo REQUIRED)
target_include_directories(fendra_mailui PRIVATE ${GUMBO_INCLUDE_DIR})
target_link_libraries(fendra_mailui PUBLIC ${GUMBO_LIBRARY})
