# Sourced: sets cpp_sources to the C++ files the formatter owns (tracked and new, not ignored).
cpp_sources=()
while IFS= read -r -d '' file; do cpp_sources+=("$file"); done < <(
  git ls-files -z --cached --others --exclude-standard -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' \
    'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'ui/context/*.cpp' 'ui/context/*.h')
