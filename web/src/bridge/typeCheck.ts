// Compile-time checks that the type check of the build runs: `Holds<Exact<A, B>>` fails to
// compile unless A and B are the same type.
export type Exact<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false
export type Holds<T extends true> = T
