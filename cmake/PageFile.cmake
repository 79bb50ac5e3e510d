# cmake -DFROM=... -DTO=... -P PageFile.cmake: copies one of the page's files into the site, without the
# lines that are only comments in its scripts, as the module's own script is shipped without them.
file(READ ${FROM} text)
if(FROM MATCHES "\\.js$")
  string(REGEX REPLACE "(^|\n)[ \t]*//[^\n]*" "" text "${text}")
endif()
# Written only when it changed, so that what serves or watches the site sees no new file for nothing.
set(old "")
if(EXISTS ${TO})
  file(READ ${TO} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${TO} "${text}")
endif()
