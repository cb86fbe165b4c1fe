import type { PersonaRecord } from './types'

// The Sales division, in the marketplace's order.
const records: PersonaRecord[] = []

export default records
