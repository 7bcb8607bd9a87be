# sdf_maven_class_path(VAR PROFILE): sets VAR to the list of jar files of the profile PROFILE of
# java/deps/pom.xml, the one pinned list of what the tests and benchmarks take from Maven Central.
# Maven resolves it at configure time into the local repository (~/.m2, fetching what is missing)
# and writes it to <build>/maven/PROFILE.classpath; a later configure resolves it again only when
# the pom has changed. Fails the configure step, with Maven's output, when it cannot be resolved.
set(SDF_DEPENDENCIES_POM "${PROJECT_SOURCE_DIR}/java/deps/pom.xml")
find_program(SDF_MAVEN mvn DOC "Maven, which fetches the test dependencies of java/deps/pom.xml")

function(sdf_maven_class_path var profile)
  if(NOT SDF_MAVEN)
    message(FATAL_ERROR "The Java suites need Maven (Debian: maven) to fetch the dependencies of "
                        "java/deps/pom.xml; install it or configure with -DSDF_BUILD_TESTS=OFF.")
  endif()
  set(output "${PROJECT_BINARY_DIR}/maven/${profile}.classpath")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${SDF_DEPENDENCIES_POM}")
  if(NOT EXISTS "${output}" OR "${SDF_DEPENDENCIES_POM}" IS_NEWER_THAN "${output}")
    message(STATUS "Resolving the Maven profile ${profile} of java/deps/pom.xml")
    # Maven fails on a SOURCE_DATE_EPOCH that is set but empty, as cmake/Reproducible.cmake may
    # leave it; the class path does not depend on it.
    execute_process(
      COMMAND "${CMAKE_COMMAND}" -E env --unset=SOURCE_DATE_EPOCH
              "${SDF_MAVEN}" -B -q -Dstyle.color=never -f "${SDF_DEPENDENCIES_POM}" -P "${profile}"
              dependency:build-classpath "-Dmdep.outputFile=${output}.new"
      RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
    if(NOT result EQUAL 0 OR NOT EXISTS "${output}.new")
      message(FATAL_ERROR "Maven could not resolve the profile ${profile} of "
                          "${SDF_DEPENDENCIES_POM}:\n${log}")
    endif()
    file(RENAME "${output}.new" "${output}")
  endif()
  file(READ "${output}" class_path)
  string(STRIP "${class_path}" class_path)
  string(REPLACE ":" ";" jars "${class_path}")
  foreach(jar IN LISTS jars)
    if(NOT EXISTS "${jar}")
      message(FATAL_ERROR "${jar} of the Maven profile ${profile} is missing; remove ${output} and "
                          "configure again")
    endif()
  endforeach()
  set(${var} "${jars}" PARENT_SCOPE)
endfunction()

# sdf_junit_class_path(CONSOLE_VAR DEPENDENCIES_VAR): the profile junit, split into the JUnit
# console launcher, which starts each suite (java -jar), and the rest, which goes on the suites'
# class path.
function(sdf_junit_class_path console_var dependencies_var)
  sdf_maven_class_path(jars junit)
  set(console "")
  set(dependencies)
  foreach(jar IN LISTS jars)
    if(jar MATCHES "/junit-platform-console-standalone-[^/]*\\.jar$")
      set(console "${jar}")
    else()
      list(APPEND dependencies "${jar}")
    endif()
  endforeach()
  if(NOT console)
    message(FATAL_ERROR "The profile junit of java/deps/pom.xml has no console launcher")
  endif()
  set(${console_var} "${console}" PARENT_SCOPE)
  set(${dependencies_var} "${dependencies}" PARENT_SCOPE)
endfunction()
