// One ready-made persona of the marketplace: what the list shows, and the persona itself
// (`content`, written to the recruited agent's SOUL.md).
export interface PersonaRecord {
  id: string
  name: string
  emoji: string
  division: string
  description: string
  vibe: string
  color: string
  content: string
  specialty: string
  whenToUse: string
}
