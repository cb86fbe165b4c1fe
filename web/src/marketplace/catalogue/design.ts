import type { PersonaRecord } from './types'

// The Design division, in the marketplace's order.
const records: PersonaRecord[] = []

export default records
