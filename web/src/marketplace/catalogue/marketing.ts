import type { PersonaRecord } from './types'

// The Marketing division, in the marketplace's order.
const records: PersonaRecord[] = []

export default records
