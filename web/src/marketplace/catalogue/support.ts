import type { PersonaRecord } from './types'

// The Support division, in the marketplace's order.
const records: PersonaRecord[] = []

export default records
