// A language's texts live in one file per scope (the key's first segment, `chat` of `chat.stopped`),
// each naming its texts by the rest of the key; joined, they make the dictionary `t()` reads.

// Texts by scope, then by name within the scope.
export type ScopeTables = Readonly<Record<string, Readonly<Record<string, string>>>>

// One table of every scope's texts, keyed "<scope>.<name>", scope after scope in the given order.
// The key type is spelt out rather than named so that the type error of a misspelt key lists the
// keys themselves.
export function joinScopes<S extends ScopeTables>(
  scopes: S,
): Record<{ [Scope in keyof S & string]: `${Scope}.${keyof S[Scope] & string}` }[keyof S & string], string> {
  const joined: Record<string, string> = {}
  for (const [scope, texts] of Object.entries(scopes)) {
    for (const [name, text] of Object.entries(texts)) joined[`${scope}.${name}`] = text
  }
  return joined as ReturnType<typeof joinScopes<S>>
}
