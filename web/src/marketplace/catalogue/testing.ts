import type { PersonaRecord } from './types'

// The Testing division, in the marketplace's order.
const records: PersonaRecord[] = []

export default records
