import type { PersonaRecord } from './types'

// The Product division, in the marketplace's order.
const records: PersonaRecord[] = []

export default records
