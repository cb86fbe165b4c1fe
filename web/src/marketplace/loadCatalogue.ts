import type { PersonaRecord } from './types'

export type { PersonaRecord }

// The persona catalogue, fetched once per page life as a script chunk of its own.
export async function loadCatalogue(): Promise<PersonaRecord[]> {
  const module = await import('./catalogue')
  return module.default
}
