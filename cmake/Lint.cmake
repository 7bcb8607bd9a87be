# The format and static-analysis checks of scripts/lint, run by ctest beside the suites (label
# "lint"; run only them with `ctest -L lint`). scripts/lint installs its Debian packages when run
# as root and names them otherwise.
option(SDF_LINT "Run the format check, clang-tidy and cppcheck as tests" ON)
if(SDF_LINT)
  set(_sdf_lint "${PROJECT_SOURCE_DIR}/scripts/lint")
  add_test(NAME lint_format COMMAND "${_sdf_lint}" format)
  add_test(NAME lint_clang_tidy COMMAND "${_sdf_lint}" tidy "${PROJECT_BINARY_DIR}")
  add_test(NAME lint_cppcheck COMMAND "${_sdf_lint}" cppcheck)
  set_tests_properties(lint_format lint_clang_tidy lint_cppcheck PROPERTIES LABELS lint TIMEOUT 600)
endif()
