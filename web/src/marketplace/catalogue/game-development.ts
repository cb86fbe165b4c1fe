import type { PersonaRecord } from './types'

// The Game Development division, in the marketplace's order.
const records: PersonaRecord[] = []

export default records
