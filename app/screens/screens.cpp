// The screens library: each screen lives in its own file beside this one.
